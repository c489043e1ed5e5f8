// A block that takes no transaction at all: the bus must give up on it, say
// so once and go on, not wait for ever.
module never_answers (
    input  logic        aclk,
    input  logic        aresetn,
    input  logic [10:0] s_axi_awaddr,
    input  logic        s_axi_awvalid,
    output logic        s_axi_awready,
    input  logic [31:0] s_axi_wdata,
    input  logic [ 3:0] s_axi_wstrb,
    input  logic        s_axi_wvalid,
    output logic        s_axi_wready,
    output logic [ 1:0] s_axi_bresp,
    output logic        s_axi_bvalid,
    input  logic        s_axi_bready,
    input  logic [10:0] s_axi_araddr,
    input  logic        s_axi_arvalid,
    output logic        s_axi_arready,
    output logic [31:0] s_axi_rdata,
    output logic [ 1:0] s_axi_rresp,
    output logic        s_axi_rvalid,
    input  logic        s_axi_rready,
    output logic [17:0] gpio1_level,
    output logic [17:0] gpio1_enable,
    output logic [17:0] gpio2_level,
    output logic [17:0] gpio2_enable
);
  assign {s_axi_awready, s_axi_wready, s_axi_bvalid, s_axi_arready, s_axi_rvalid} = '0;
  assign {s_axi_bresp, s_axi_rresp, s_axi_rdata} = '0;
  assign {gpio1_level, gpio1_enable, gpio2_level, gpio2_enable} = '0;
endmodule
